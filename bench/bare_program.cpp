// The yardsticks of the start-up figures, built with the project's compiler
// and flags. The bare C++ program writes one line through std::cout, so its
// process loads and starts the C++ runtime as any C++ program that prints
// does; built with STELVAR_NO_RUNTIME it is `main` alone, which the linker
// leaves with the C library only.
#ifdef STELVAR_NO_RUNTIME
int main() { return 0; }
#else
#include <iostream>

int main() {
  std::cout << "bare\n";
  return 0;
}
#endif
