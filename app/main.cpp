// upgradetool: the operator's window.
#include "DravenholtApp.h"

wxIMPLEMENT_APP(DravenholtApp);
