// Resource identifiers shared by q274.rc and the program.
#pragma once

#define IDI_APPLICATION_ICON 1
