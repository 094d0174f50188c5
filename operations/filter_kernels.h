#pragma once
// Puts the sharpen and soften engine, the rank filters, the row effects and
// the distortions into the effect layer's kernel table.
void FilterKernelsRegister();
