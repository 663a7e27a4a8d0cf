// A program that starts as the window does (the project claimed first) and processes its input folder
// once, then ends: the process a test kills while processing moves files. With "--hold" it then keeps the
// project until its standard input closes, for a test that starts a second copy meanwhile. With
// "--without-locks" the system refuses it every file lock, as a file system without locks would. Exit
// status 0 when nothing failed, 2 when another copy held the project.
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "app/one_window.hpp"
#include "support/headless_program.hpp"
#include "support/refused_call.hpp"
#include "tasks/catalogue.hpp"

int main(int argc, char** argv) {
    bool hold = false;
    for (int at = 1; at < argc; ++at) {
        const std::string_view option = argv[at];
        if (option == "--hold") hold = true;
        if (option == "--without-locks" && !lumo::test::refuse_system_call(SYS_flock, ENOLCK)) return 5;
    }
    if (!lumo::claim_project()) return 2;
    lumo::test::HeadlessProgram program;
    program.run(lumo::new_process_input_files_task());
    for (const auto& report : program.told()) std::fprintf(stderr, "%s\n", report.text.c_str());
    if (hold) {
        std::puts("holding");
        std::fflush(stdout);
        std::array<char, 64> buffer{};
        while (::read(STDIN_FILENO, buffer.data(), buffer.size()) > 0) {
        }
    }
    return program.told().empty() ? 0 : 1;
}
