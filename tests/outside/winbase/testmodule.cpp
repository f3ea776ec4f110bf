extern "C" __attribute__((visibility("default"))) int winbaseTestAnswer() { return 42; }
