/*
 * Holds the process's one set of ports, built on first call.
 */
#include "image_document/ports.h"

ImageDocumentPorts& ImageDocumentLayer()
{
    static ImageDocumentPorts ports;
    return ports;
}
