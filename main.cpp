// fernwick: the firmware as a host process, simulating the board.
#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    printf("Fernwick on the simulated DA14695 board\n");
    return 0;
}
