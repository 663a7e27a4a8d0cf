// A program that starts as the window does and processes its input folder once, then ends: the process a
// test kills while processing moves files. Exit status 0 when nothing failed.
#include <cstdio>

#include "support/headless_program.hpp"
#include "tasks/catalogue.hpp"

int main() {
    lumo::test::HeadlessProgram program;
    program.run(lumo::new_process_input_files_task());
    for (const auto& report : program.told()) std::fprintf(stderr, "%s\n", report.text.c_str());
    return program.told().empty() ? 0 : 1;
}
