src/app/CMakeFiles/rb_app.dir/cmdline.cc.o: /work/main/src/app/cmdline.cc \
 /usr/include/stdc-predef.h
