// kor-cross: compiles .py files to precompiled .kor modules.
#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    fprintf(stderr, "kor-cross: cannot compile Python yet\n");
    return 2;
}
