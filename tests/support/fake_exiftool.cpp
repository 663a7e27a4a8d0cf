/*
 * Assembles a Perl script from a fixed start, the test's answer sub and a fixed request loop, puts
 * it first on PATH as "exiftool", and reads back the logs it leaves. The script writes its logs
 * beside itself, in the folder the object holds, which is where requests() and starts() look.
 */
#include "support/fake_exiftool.hpp"

#include <cstdlib>
#include <sstream>

namespace lumo::test {

namespace {

// Log fields end at byte 0x1f and records at 0x1e, so arguments with spaces or line breaks stay
// whole. Output is flushed at once because the process lives on between replies and a waiting
// reader would otherwise hang.
constexpr std::string_view PROLOGUE = R"PERL(#!/usr/bin/perl
use strict;
use warnings;
use File::Basename qw(dirname);
my $dir = dirname($0);
sub log_line { my ($file, @fields) = @_; open(my $fh, '>>', "$dir/$file") or die; print $fh join("\x1f", @fields), "\x1e"; close $fh; }
sub out { print STDOUT @_; STDOUT->flush(); }
sub err { print STDERR @_; STDERR->flush(); }
sub ready { out("{ready}\n"); }
sub nap { select(undef, undef, undef, $_[0]); }
log_line('starts.log', @ARGV);
)PERL";

// The lines "-stay_open" and "False" before "-execute" end the process and are not logged as a
// request. The end of standard input ends it too.
constexpr std::string_view LOOP = R"PERL(
my @request;
while (my $line = <STDIN>) {
    chomp $line;
    if ($line eq '-execute') {
        exit 0 if @request == 2 && $request[0] eq '-stay_open' && $request[1] eq 'False';
        log_line('requests.log', @request);
        answer(@request);
        @request = ();
    } else {
        push @request, $line;
    }
}
)PERL";

// The cast matters where char is signed: byte 0xc3 would be negative and index outside DIGITS.
std::string hex(std::string_view bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += DIGITS[static_cast<unsigned char>(c) >> 4];
        out += DIGITS[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

std::vector<std::vector<std::string>> read_log(const std::filesystem::path& file) {
    std::vector<std::vector<std::string>> records;
    std::istringstream in(read_file(file));
    std::string record;
    while (std::getline(in, record, '\x1e')) {
        std::vector<std::string> fields;
        std::istringstream fields_in(record);
        std::string field;
        while (std::getline(fields_in, field, '\x1f')) fields.push_back(field);
        // A start without arguments is logged as an empty record and gives an empty list here, so
        // it still counts.
        records.push_back(fields);
    }
    return records;
}

}  // namespace

FakeExifTool::FakeExifTool(std::string_view answer_sub) : dir_("lumo-fake-exiftool-") {
    // The answer sub's text must come before the loop: a table it declares, like %values below, is
    // filled only when execution passes it.
    const auto script = dir_.write_file("exiftool", std::string(PROLOGUE) + std::string(answer_sub) + std::string(LOOP));
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    path_.set("PATH", dir_.path().string() + ":" + (path ? path : ""));
}

std::vector<std::vector<std::string>> FakeExifTool::requests() const { return read_log(dir_ / "requests.log"); }

std::vector<std::vector<std::string>> FakeExifTool::starts() const { return read_log(dir_ / "starts.log"); }

std::string answer_with_tag_values(const std::vector<std::pair<std::string, std::string>>& tag_json) {
    std::string perl = "my %values = (\n";
    for (const auto& [tag, json] : tag_json) {
        // Hex spares the JSON any Perl quoting: "1" travels as '31'. The tag is pasted in as it
        // is, so it must not hold a single quote.
        perl += "    '-" + tag + "' => pack('H*', '" + hex(json) + "'),\n";
    }
    // The tag is the request's second line, with its leading dash. An unknown tag gets a reply
    // with SourceFile alone.
    perl += R"PERL();
sub answer {
    my @args = @_;
    my $tag = $args[1];
    my $name = substr($tag, 1);
    if (exists $values{$tag}) { out("[{\n  \"SourceFile\": \"x\",\n  \"$name\": $values{$tag}\n}]\n"); }
    else { out("[{\n  \"SourceFile\": \"x\"\n}]\n"); }
    ready();
}
)PERL";
    return perl;
}

}  // namespace lumo::test
