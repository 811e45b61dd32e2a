#pragma once
// Whether libpq finds a client certificate of the user's own where it looks when an address
// names none: ~/.postgresql/postgresql.crt, %APPDATA%\postgresql\postgresql.crt on Windows
// (posix/ClientCertificate.cpp, win32/ClientCertificate.cpp). Any thread.

namespace KelmorToolSet {

bool DefaultClientCertificateExists();

}  // namespace KelmorToolSet
