// A program linked straight to the socket stack library: the library must
// refuse to run in it (its names would replace the C library's).

int main() {
    return 0;
}
