// Stands in for a backup client in job-file tests: writes each of its arguments between angle
// brackets, one per line, to its standard output.
#include <cstdio>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        std::printf("<%s>\n", argv[i]);
    return 0;
}
