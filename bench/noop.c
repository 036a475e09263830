/* A static program that exits at once: what running any program under the benchmark's
 * shell command costs, with nothing of the program's own. */
int main(void) {
    return 0;
}
