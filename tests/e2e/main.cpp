// The end-to-end test program: GoogleTest with a main of its own.
#include <gtest/gtest.h>
#include <signal.h>

int main(int argc, char** argv) {
    // A program that ends while keys are being typed must not end the harness.
    ::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
