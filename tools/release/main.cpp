// sonorvale-release: the publisher's tool for signed releases of the student program.

#include <iostream>

#include "tools/release/release_tool.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return sonorvale::ReleaseTool::run(arguments, std::cout, std::cerr);
}
