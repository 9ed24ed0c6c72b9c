// A stand-in launcher for the self-update tests: records that it ran in "<its own path>.ran".
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    std::FILE* out = std::fopen((std::string(self, static_cast<size_t>(n)) + ".ran").c_str(), "w");
    if (out == nullptr)
        return 1;
    std::fprintf(out, "ran with %d arguments\n", argc - 1);
    std::fclose(out);
    (void)argv;
    return 0;
}
