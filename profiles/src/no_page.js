// The article is filled where the profile opens.
var articlePage = function () { return ''; };
