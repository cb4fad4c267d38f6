// A library with one entry point, loaded by name in the loader test.
extern "C" int BT_GetVersion() {
    return 0x0203;
}
