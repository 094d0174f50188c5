#pragma once
// The application's services as far as an acquisition reaches them (a
// plug-in's or a scanner's): each image handed over is kept, or refused,
// here.

#include <vector>

#include "services/app_services.h"

struct ImageRecord;

class TakingServices final : public HVAppServices {
public:
    int OpenImageRecord(ImageRecord* record, int) override
    {
        if (refuse)
            return 0;
        opened.push_back(record);
        return 1;
    }
    bool refuse = false;
    std::vector<ImageRecord*> opened;
};
