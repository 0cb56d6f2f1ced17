// The yardstick of the start-up figures: a C++ program that does nothing,
// built with the project's compiler and flags, so its process costs what any
// C++ program's start costs on this machine (loader, C and C++ runtimes).
int main() { return 0; }
