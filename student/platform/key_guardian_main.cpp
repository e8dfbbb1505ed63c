// The key guardian's executable, started by the student program at lock time.

#include "student/platform/key_guardian.hpp"

int main() {
    return sonorvale::student::KeyGuardian::run();
}
