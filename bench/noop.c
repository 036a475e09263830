/* A program that exits at once, with no C library: what launching any program costs under
 * the benchmark's command, with nothing of the program's own. */
__asm__(".text\n"
        ".globl _start\n"
        ".type _start,@function\n"
        "_start:\n"
        "\tmov $231, %eax\n"
        "\txor %edi, %edi\n"
        "\tsyscall\n");
