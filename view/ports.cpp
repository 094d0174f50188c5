#include "view/ports.h"

ViewPorts& ViewLayer()
{
    static ViewPorts ports;
    return ports;
}
