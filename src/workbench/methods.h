#pragma once
// The table of methods lives with the typed core; the dialogs reach it here.
#include "core/methods.h"
