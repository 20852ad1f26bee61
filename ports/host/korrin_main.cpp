// korrin: runs a Python file or text on the interpreter alone (tests and benchmarks).
#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    fprintf(stderr, "korrin: cannot compile Python yet\n");
    return 2;
}
