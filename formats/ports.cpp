#include "formats/ports.h"

FormatsPorts& Formats()
{
    static FormatsPorts ports;
    return ports;
}
