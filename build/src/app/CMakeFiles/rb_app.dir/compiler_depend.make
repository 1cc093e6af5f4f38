# Empty compiler generated dependencies file for rb_app.
# This may be replaced when dependencies are built.
