// "wbtapi.so": its presence says the WidComm stack is installed; the
// program drives the stack through the thunk, never through this library.
extern "C" int WBtApiPresent() {
    return 1;
}
