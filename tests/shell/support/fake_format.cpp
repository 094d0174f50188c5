// The document tests' fake image format, for the image windows' tests.
#include "tests/image_document/support/fake_format.cpp"
