# Empty dependencies file for rb_log.
# This may be replaced when dependencies are built.
