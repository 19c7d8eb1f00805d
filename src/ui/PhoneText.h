#pragma once

// The rule lives in the text layer, where the model's desktop notifications use it too.
#include "text/PhoneText.h"
