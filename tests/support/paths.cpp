/*
 * Turns the LUMO_ macros, which have to be defined when this is compiled, into paths for the
 * tests.
 */
#include "support/paths.hpp"

namespace lumo::test {

std::filesystem::path source_dir() { return LUMO_SOURCE_DIR; }
std::filesystem::path exe_path() { return LUMO_EXE_PATH; }
std::filesystem::path exe_dir() { return LUMO_BIN_DIR; }
std::filesystem::path fake_program() { return LUMO_FAKE_PROGRAM_PATH; }
std::filesystem::path child_starter() { return LUMO_CHILD_STARTER_PATH; }

}  // namespace lumo::test
