// Runs a fuzz target over saved inputs without libFuzzer: every file named, and every file in every folder
// named. The test suite uses it to replay the seed corpora and the inputs of fixed crashes.

#include "FuzzCheck.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

static void RunFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

int main(int argc, char** argv)
{
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path path(argv[i]);
        if (fs::is_directory(path)) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path))
                if (entry.is_regular_file()) {
                    RunFile(entry.path());
                    ++inputs;
                }
        } else if (fs::is_regular_file(path)) {
            RunFile(path);
            ++inputs;
        }
    }
    std::fprintf(stderr, "%d inputs replayed without a fault\n", inputs);
    return inputs > 0 ? 0 : 1;
}
