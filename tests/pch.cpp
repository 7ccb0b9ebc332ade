// The program that compiles the test programs' shared precompiled headers (tests/CMakeLists.txt).
// It is never run.
int main() {
    return 0;
}
