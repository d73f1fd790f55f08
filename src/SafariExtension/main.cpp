/*
 * Hands the arguments to NSExtensionMain and exits with its result.
 */
#include "platform/extension/ExtensionMain.h"

int main(int argc, char* argv[])
{
    return NSExtensionMain(argc, argv);
}
