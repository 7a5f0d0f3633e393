#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::puts("Quorvel service: nothing to do yet.");
    return 0;
}
