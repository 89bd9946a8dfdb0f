#include "device_record.h"
