// A shared library that loads but is no server: it exports no DllGetClassObject.
extern "C" int activation_test_not_a_server() {
    return 1;
}
