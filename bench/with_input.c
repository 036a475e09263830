/* with_input INPUT PROGRAM [ARGUMENT...]: runs PROGRAM with INPUT as its standard input and
 * /dev/null as its standard output, by exec, so no shell stands between the benchmark tool
 * and the program. Static, so that its own start is as cheap as it can be, and the same for
 * every program it runs. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: with_input INPUT PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const int input = open(argv[1], O_RDONLY);
    const int output = open("/dev/null", O_WRONLY);
    if (input < 0 || output < 0 || dup2(input, 0) < 0 || dup2(output, 1) < 0) {
        perror("with_input");
        return 2;
    }
    close(input);
    close(output);
    execv(argv[2], argv + 2);
    perror("with_input: exec");
    return 2;
}
