// Writes 1.5 GiB of memory and exits, so the host hands memory back before a
// timed run instead of during it.

#include <cstdlib>
#include <cstring>

int main() {
    const size_t size = size_t{1536} << 20;
    char* p = static_cast<char*>(std::malloc(size));
    if (!p) return 1;
    for (size_t i = 0; i < size; i += 4096)
        p[i] = static_cast<char>(i);
    std::free(p);
    return 0;
}
