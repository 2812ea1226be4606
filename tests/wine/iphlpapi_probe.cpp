// Imports iphlpapi.dll, a system DLL that is not a KnownDLL: the import check must refuse it.
#include <winsock2.h>
#include <iphlpapi.h>

#include <cstdio>

int main() {
  ULONG size = 0;
  std::printf("%lu\n", GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, nullptr, &size));
  return 0;
}
