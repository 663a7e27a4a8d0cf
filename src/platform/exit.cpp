/*
 * Flushes the C++ streams before the C ones, as cout may write through stdout.
 */
#include "platform/exit.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace lumo::platform {

void exit_process(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace lumo::platform
