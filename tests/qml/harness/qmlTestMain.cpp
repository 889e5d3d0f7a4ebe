#include "qmlEnvironment.h"

// A QML test program: the folder and the name come from the build.
int main(int argc, char* argv[])
{
    return runQmlTests(argc, argv, NUVREL_QML_TEST_NAME, NUVREL_QML_TEST_DIR);
}
