// The check of the oracle skips finds the first two and passes the others.
void Skips()
{
    if (!HaveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    if (!HaveTool("djpeg"))
        GTEST_SKIP()
            << "libjpeg-turbo-progs (djpeg) is missing";
    if (!HaveImageMagick())
        VISTRL_ORACLE_MISSING("ImageMagick");
    if (!HaveLocale())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
}
