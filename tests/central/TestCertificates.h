#pragma once
// Certificates for the TLS tests, made by the openssl command: an authority signs the
// server's certificate (for its address) and the stations'.
#include <string>

#include "support/TempDir.h"

// A key and a certificate for `commonName` in `dir`, as NAME.key and NAME.crt, signed by the
// authority `ca` (its ca.crt and ca.key in `dir`), or by itself when `ca` is empty; `ip` goes
// in as the certificate's address. The key may be read by its owner only, as libpq wants.
// Throws std::runtime_error with openssl's words.
void Certificate(const TempDir& dir, const std::string& name, const std::string& commonName, const std::string& ca,
                 const std::string& ip = "");
