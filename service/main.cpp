#include "ServiceMain.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    return ServiceMain(std::vector<std::string>(argv + 1, argv + argc), ServiceSetup());
}
