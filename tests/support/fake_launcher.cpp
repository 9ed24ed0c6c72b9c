// A stand-in launcher for the self-update tests: records that it ran in "<the path it was started as>.ran".
// The path comes from argv[0], not /proc/self/exe: a test may replace the file while this process starts,
// and the link then names "<path> (deleted)".
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 1 || argv[0][0] != '/')
        return 1;
    std::FILE* out = std::fopen((std::string(argv[0]) + ".ran").c_str(), "w");
    if (out == nullptr)
        return 1;
    std::fprintf(out, "ran with %d arguments\n", argc - 1);
    std::fclose(out);
    return 0;
}
