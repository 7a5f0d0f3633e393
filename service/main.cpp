#include "RunCommand.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc >= 2 && IsRunCommand(argv[1]))
        return RunTaskCommand(std::vector<std::string>(argv + 1, argv + argc));
    std::puts("Quorvel service: nothing to do yet.");
    return 0;
}
