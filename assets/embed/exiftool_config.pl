# ExifTool configuration of Lumo File Sorter: the XMP group "XMP-custom", into which the import writes
# the path each file was imported from (OriginalFilePath). Stock ExifTool does not know this group and
# would refuse the write with a warning only.
%Image::ExifTool::UserDefined = (
    'Image::ExifTool::XMP::Main' => {
        custom => {
            SubDirectory => {
                TagTable => 'Image::ExifTool::UserDefined::custom',
            },
        },
    },
);

%Image::ExifTool::UserDefined::custom = (
    GROUPS => { 0 => 'XMP', 1 => 'XMP-custom', 2 => 'Other' },
    NAMESPACE => { 'custom' => 'http://ns.quorvell.com/lumo/custom/1.0/' },
    WRITABLE => 'string',
    OriginalFilePath => { },
);

1;  # a configuration file must end true
