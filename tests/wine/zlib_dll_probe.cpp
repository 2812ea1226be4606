// Linked against zlib's DLL import library: the import check must refuse this program.
#include <zlib.h>

#include <cstdio>

int main() {
  std::printf("%s\n", zlibVersion());
  return 0;
}
