// The one definition of the stored-object identifiers.
#define INIT_AUID
#include "AAFStoredObjectIDs.h"
