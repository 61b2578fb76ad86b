// Debug has only empty inline bodies; this file keeps the header compiled on its own.
#include "services/Debug.h"
